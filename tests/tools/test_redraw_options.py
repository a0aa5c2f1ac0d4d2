#!/usr/bin/env python3
"""Tests of tools/content/redraw_options.py on a small paper in the four
display languages (redraw_paper.json). Every option mention in the fixture is
followed by the tag of the option it names ("Option B (#neige)"), and every
option's reason carries its own tag, so a mention points at the right option
exactly when the option with that tag has that letter."""

import importlib.util
import json
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SCRIPT = HERE.parents[1] / "tools" / "content" / "redraw_options.py"
FIXTURE = HERE / "redraw_paper.json"
LANGUAGES = ("zh", "en", "es", "ar")

# A letter, a few characters that are no letters, then the tag it names.
MENTION = re.compile(r"([A-D])[^A-Za-z#(]{0,6}\(#(\w+)\)")
BULLET = re.compile(r"^- \*\*([A-D])\*\*: .*\(#(\w+)\)$", re.M)
LETTER_LINE = re.compile(r"^([A-D])\. .*\(#(\w+)\)")


def tag_of(option):
    return re.search(r"\(#(\w+)\)", option["reason_md_i18n"]["en"]).group(1)


def run(*arguments):
    return subprocess.run([sys.executable, str(SCRIPT), *map(str, arguments)],
                          capture_output=True, text=True, timeout=60)


class RedrawOptionsTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def copy(self, name="paper.json", text=None):
        path = self.folder / name
        path.write_text(FIXTURE.read_text(encoding="utf-8") if text is None else text,
                        encoding="utf-8")
        return path

    def redraw(self, path, seed="fixture", *more):
        result = run("--seed", seed, *more, path)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(path.read_text(encoding="utf-8")), result.stdout

    def test_options_move_whole_and_every_mention_follows(self):
        before = json.loads(FIXTURE.read_text(encoding="utf-8"))
        after, summary = self.redraw(self.copy())
        old_keys = "".join(o["key"] for q in before["questions"] for o in q["options"]
                           if o["is_correct"])
        new_keys = "".join(o["key"] for q in after["questions"] for o in q["options"]
                           if o["is_correct"])
        self.assertEqual(summary, f"paper.json: {old_keys} -> {new_keys}\n")
        self.assertNotEqual(old_keys, new_keys)

        for old, new in zip(before["questions"], after["questions"]):
            label = new["question"]["uuid"]
            options = new["options"]
            self.assertEqual([o["key"] for o in options], ["A", "B", "C", "D"], label)
            # The same option objects, each with its text, translations,
            # reason and correctness, in another order.
            strip = lambda o: json.dumps({k: v for k, v in o.items() if k != "key"},
                                         sort_keys=True, ensure_ascii=False)
            self.assertEqual(sorted(map(strip, old["options"])), sorted(map(strip, options)))
            letter_of = {tag_of(o): o["key"] for o in options}

            analysis = new["analysis"]
            texts = list(analysis["explanation_md_i18n"].values())
            texts += [reason for o in options for reason in o["reason_md_i18n"].values()]
            mentions = [m for text in texts for m in MENTION.findall(text)]
            self.assertGreaterEqual(len(mentions), 12, label)
            for letter, tag in mentions:
                self.assertEqual(letter_of[tag], letter, f"{label}: {letter} (#{tag})")

            correct = next(o for o in options if o["is_correct"])
            for language, text in analysis["explanation_md_i18n"].items():
                self.assertIn(f"**{correct['key']}.** (#{tag_of(correct)})", text)
                bullets = BULLET.findall(text)
                self.assertEqual([b[0] for b in bullets], ["A", "B", "C", "D"], language)
                self.assertTrue(all(letter_of[tag] == letter for letter, tag in bullets))
            # Letters that name no option are left alone.
            self.assertIn("A good B1 listener at 17 °C hears it.",
                          analysis["explanation_md_i18n"]["en"])
            self.assertIn("A la vez", analysis["explanation_md_i18n"]["es"])
            self.assertEqual(analysis["summary_i18n"], old["analysis"]["summary_i18n"])

        # Members the application does not read are kept.
        self.assertEqual(after["paper"], before["paper"])
        self.assertEqual(after["questions"][0]["picture"], before["questions"][0]["picture"])
        self.assertEqual(after["questions"][2]["document"], before["questions"][2]["document"])

    def test_picture_item_propositions_are_relabelled_and_sorted(self):
        before = json.loads(FIXTURE.read_text(encoding="utf-8"))["questions"][0]
        after, _ = self.redraw(self.copy())
        question = after["questions"][0]
        letter_of = {tag_of(o): o["key"] for o in question["options"]}
        self.assertNotEqual(letter_of, {tag_of(o): o["key"] for o in before["options"]})

        lines = question["analysis"]["transcript_lines"]
        self.assertEqual(lines[0], before["analysis"]["transcript_lines"][0])
        propositions = lines[1:]
        self.assertEqual([l["original"][0] for l in propositions], ["A", "B", "C", "D"])
        for line in propositions:
            self.assertEqual(line["speaker"], "N")
            for text in [line["original"], *line["translations"].values()]:
                letter, tag = LETTER_LINE.match(text).groups()
                self.assertEqual(letter_of[tag], letter, text)
        for language in LANGUAGES:
            full = question["analysis"]["full_translation_i18n"][language].split("\n")
            self.assertEqual(full[0], before["analysis"]["full_translation_i18n"][language]
                             .split("\n")[0])
            found = [LETTER_LINE.match(line).groups() for line in full[1:]]
            self.assertEqual([letter for letter, _ in found], ["A", "B", "C", "D"])
            self.assertTrue(all(letter_of[tag] == letter for letter, tag in found))

    def test_the_draw_depends_on_the_seed_only(self):
        first = self.copy("first.json")
        second = self.copy("second.json")
        self.redraw(first, "one")
        self.redraw(second, "one")
        self.assertEqual(first.read_bytes(), second.read_bytes())
        other = self.copy("other.json")
        self.redraw(other, "two")
        self.assertNotEqual(first.read_bytes(), other.read_bytes())
        # The file keeps its layout: a two-space file stays one.
        two_spaces = self.copy("spaces.json", json.dumps(
            json.loads(FIXTURE.read_text(encoding="utf-8")), indent=2, ensure_ascii=True))
        document, _ = self.redraw(two_spaces, "one")
        self.assertEqual(two_spaces.read_text(encoding="utf-8"),
                         json.dumps(document, indent=2, ensure_ascii=True))
        self.assertEqual(json.loads(first.read_text(encoding="utf-8")), document)

    def test_every_order_can_be_drawn_about_equally(self):
        spec = importlib.util.spec_from_file_location("redraw_options", SCRIPT)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        counts = {}
        for n in range(4800):
            order = tuple(module.draw_permutation("seed", f"q-{n}", 4))
            counts[order] = counts.get(order, 0) + 1
        self.assertEqual(len(counts), 24)
        # 200 expected each; a fair draw stays well within these bounds.
        self.assertTrue(all(140 < c < 260 for c in counts.values()), counts)

    def test_unmappable_letter_refuses_and_writes_nothing(self):
        document = json.loads(FIXTURE.read_text(encoding="utf-8"))
        document["questions"][2]["analysis"]["explanation_md_i18n"]["en"] += (
            "\n« moins A que B » means ‘less A than B’.")
        text = json.dumps(document, indent=1, ensure_ascii=False) + "\n"
        good = self.copy("good.json")
        bad = self.copy("bad.json", text)
        result = run("--seed", "fixture", good, bad)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertIn("bad.json q03 en explanation: cannot tell whether", result.stderr)
        self.assertEqual(bad.read_text(encoding="utf-8"), text)
        self.assertEqual(good.read_bytes(), FIXTURE.read_bytes())

        # Keeping that question's order leaves its letters as they are.
        after, _ = self.redraw(bad, "fixture", "--keep", "3")
        self.assertEqual(after["questions"][2], document["questions"][2])
        self.assertNotEqual(after["questions"][1], document["questions"][1])

    def test_bare_letters_are_mentions_unless_plainly_words(self):
        spec = importlib.util.spec_from_file_location("redraw_options", SCRIPT)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        rewriter = module.LetterRewriter({"A": "C", "B": "A", "C": "D", "D": "B"})
        for text, expected in [
            ("A Quebec chef cooks. A woman waits.", "A Quebec chef cooks. A woman waits."),
            ("A la vez, la opción A no (A&E, 17 °C, B1).", "A la vez, la opción C no (A&E, 17 °C, B1)."),
            ("Options A, B and D; 选项C与B项; الخيار D", "Options C, A and B; 选项D与A项; الخيار B"),
            ("A is wrong.", None),
            ("A and B are wrong.", None),
            ("C gets the person wrong.", None),
            ("moins A que B", None),
        ]:
            if expected is None:
                with self.assertRaises(module.Refused, msg=text):
                    rewriter.rewrite(text, "here")
            else:
                self.assertEqual(rewriter.rewrite(text, "here"), expected)

    def test_refuses_what_it_cannot_write_back_faithfully(self):
        for name, text, reason in [
            ("layout.json", '{"questions":  []}', "layout cannot be written back"),
            ("keys.json", json.dumps({"questions": [{"question": {"uuid": "u"}, "options": [
                {"key": "1"}, {"key": "2"}]}]}, indent=1), "are not distinct capital letters"),
            ("picture.json", json.dumps({"questions": [{
                "question": {"uuid": "u", "number": 4},
                "analysis": {"transcript_lines": [
                    {"original": "A. Il pleut.", "translations": {"en": "It rains."}},
                    {"original": "B. Il neige.", "translations": {"en": "B. It snows."}}]},
                "options": [{"key": "A", "text": ""}, {"key": "B", "text": ""}]}]}, indent=1),
             'q04 en transcript line "A. Il pleut.": the translation does not begin with A'),
        ]:
            path = self.copy(name, text)
            result = run("--seed", "x", path)
            self.assertEqual(result.returncode, 1, name)
            self.assertIn(reason, result.stderr)
            self.assertEqual(path.read_text(encoding="utf-8"), text)
        self.assertEqual(run("--seed", "x", self.folder / "missing.json").returncode, 1)
        self.assertEqual(run(self.copy()).returncode, 2)  # no seed


if __name__ == "__main__":
    unittest.main()
