#!/usr/bin/env python3
"""Re-draws the order of every question's options in paper files.

    redraw_options.py --seed TEXT [--keep N]... [--dry-run] PAPER.json...

Each question's options get a new order drawn from the seed and the
question's uuid (see draw_permutation), so the letter of the correct option
looks random across a paper. Every option object moves whole (text,
translations, reason, is_correct and any other member); the options are then
lettered again in their original key sequence (A, B, C, D). Everything that
names an option by its letter follows:

- letter mentions in the explanation, the summary and every option's reason,
  in every language: "**C.**", "- **A**:", "Option B", "l'option B",
  "opción B", "proposition B", "选项B", "B项", "الخيار B", "العبارة B", "(B)",
  and letter lists after such a word ("options B and D");
- the per-option bullet list of an explanation ("- **A**: ...") is sorted
  A to D again;
- for a picture item (options without text, whose propositions are
  transcript lines "A. ...", "B. ..."): those transcript lines, their
  translations and the matching lines of the full translations are
  relabelled and sorted A to D again.

Every other member of the file is kept, in its order, and the file is written
back in the layout it was read in (indentation, escaping, final newline); a
file whose layout cannot be reproduced is refused. A question where a letter
appears that cannot be mapped unambiguously (a bare "B" that is no option
mention, such as "moins A que B") is refused, naming the question, and
nothing is written; --keep NUMBER leaves that question's order unchanged.

Exit status: 0 on success, 1 when a paper is refused or cannot be read or
written, 2 on a usage error.
"""

import argparse
import hashlib
import json
import os
import re
import sys
import tempfile

LANGUAGES = ("zh", "en", "es", "ar")

# Letters next to these are part of a word, a number or a unit, not a mention.
_LATIN = "A-Za-zÀ-ÖØ-öø-ÿ0-9"
_WORD_EDGE_BEFORE = rf"(?<![{_LATIN}&°'’])"
_WORD_EDGE_AFTER = rf"(?![{_LATIN}&'’])"

# Words after which a letter (or a list of letters) names options.
_ANCHOR_WORDS = (
    r"options?|l['’]option|les options|answers?|choices?|propositions?|réponses?|choix"
    r"|opci[oó]n(?:es)?|respuestas?|proposici[oó]n(?:es)?"
)
# Words after which a capital A names an option rather than being an article.
_VERBS_AFTER_A = (
    r"is|was|gets|has|says|shows|describes|matches|fits|does|doesn|and|or|est|et|ou"
    r"|es|y|o|dice|describe|muestra|coincide|encaja|no|ne|n"
)
_LIST_SEPARATOR = r"\s*(?:,|/|、|and|or|et|ou|y|o|和|与|或|و|أو)\s*"


class Refused(Exception):
    """A paper the tool will not rewrite; the message names the place."""


def draw_permutation(seed, uuid, count):
    """The new order of `count` options: result[i] is the old position of
    the option that moves to position i.

    A Fisher-Yates shuffle whose random numbers come from SHA-256 over
    "SEED\\nUUID\\nCOUNTER" (COUNTER = 0, 1, ...), read as big-endian 64-bit
    words; a word is mapped to 0..i by rejection sampling, so every order is
    equally likely and the draw depends only on the seed and the uuid.
    """
    words = []
    counter = 0

    def next_word():
        nonlocal counter
        if not words:
            digest = hashlib.sha256(f"{seed}\n{uuid}\n{counter}".encode("utf-8")).digest()
            counter += 1
            words.extend(int.from_bytes(digest[k:k + 8], "big") for k in range(24, -8, -8))
        return words.pop()

    order = list(range(count))
    for i in range(count - 1, 0, -1):
        span = i + 1
        limit = (1 << 64) - (1 << 64) % span
        while True:
            word = next_word()
            if word < limit:
                break
        j = word % span
        order[i], order[j] = order[j], order[i]
    return order


def _letter_class(keys):
    return "[" + "".join(re.escape(k) for k in keys) + "]"


class LetterRewriter:
    """Rewrites the option letters of one question in its texts."""

    def __init__(self, mapping):
        self.mapping = mapping  # old letter -> new letter
        letter = _letter_class(sorted(mapping))
        bold = rf"\*\*({letter})(\s*[.):：]?\s*)\*\*"
        anchored = (
            rf"(?i:(?<![{_LATIN}])(?:{_ANCHOR_WORDS}))(\s*)"
            rf"({letter}(?:{_LIST_SEPARATOR}{letter})*){_WORD_EDGE_AFTER}"
        )
        chinese = rf"(?:选项|答案|选)\s*({letter}(?:{_LIST_SEPARATOR}{letter})*){_WORD_EDGE_AFTER}"
        chinese_after = rf"{_WORD_EDGE_BEFORE}({letter})\s*(?:项|选项)"
        arabic = rf"(?:الخيار|الخياران|الخيارين|العبارة|العبارتان|العبارتين|الإجابة|الجواب)\s*\(?\s*({letter}(?:{_LIST_SEPARATOR}{letter})*){_WORD_EDGE_AFTER}"
        parenthesised = rf"\(\s*({letter})\s*\)"
        self._patterns = [
            re.compile(p) for p in (bold, anchored, chinese, chinese_after, arabic, parenthesised)
        ]
        self._letter = re.compile(letter)
        # A bare capital letter that stands alone: a mention nobody can map.
        self._stray = re.compile(rf"{_WORD_EDGE_BEFORE}({letter}){_WORD_EDGE_AFTER}")
        # The article "A" (English) or preposition "A" (Spanish) before a
        # word ("A woman", "A Quebec chef", "A la vez"), and the degree sign
        # before C, are no mentions; "A" before a verb or a conjunction ("A is
        # wrong", "A and B") stays one.
        self._not_a_mention = re.compile(
            rf"(?<![{_LATIN}])A(?=\s+(?!(?:{_VERBS_AFTER_A})\b)[A-Za-zÀ-ÖØ-öø-ÿ][{_LATIN}]+)"
            r"|°\s*C")

    def _spans(self, text):
        """(start, end) of every letter that is an option mention."""
        spans = []
        for pattern in self._patterns:
            for match in pattern.finditer(text):
                for group in range(1, (pattern.groups or 0) + 1):
                    start, end = match.span(group)
                    if start < 0:
                        continue
                    for letter in self._letter.finditer(text, start, end):
                        spans.append(letter.span())
        return sorted(set(spans))

    def rewrite(self, text, where):
        """`text` with every option mention relabelled; raises Refused when
        a letter of an option key remains that is no recognised mention."""
        spans = self._spans(text)
        taken = set(start for start, _ in spans)
        ignored = set()
        for match in self._not_a_mention.finditer(text):
            ignored.update(range(*match.span()))
        for match in self._stray.finditer(text):
            start = match.start(1)
            if start in taken or start in ignored:
                continue
            before = text[max(0, start - 20):start]
            after = text[start + 1:start + 21]
            raise Refused(f"{where}: cannot tell whether \"{match.group(1)}\" in "
                          f"\"…{before}{match.group(1)}{after}…\" names an option")
        out = []
        last = 0
        for start, end in spans:
            out.append(text[last:start])
            out.append(self.mapping[text[start:end]])
            last = end
        out.append(text[last:])
        return "".join(out)


def _bullet_letter(line, keys):
    match = re.match(r"^\s*[-*]\s+\*\*(" + _letter_class(keys) + r")\b", line)
    return match.group(1) if match else None


def sort_option_bullets(text, keys, where):
    """Sorts each run of per-option bullets ("- **B**: ...") by letter; an
    indented line below a bullet moves with it."""
    lines = text.split("\n")
    out = []
    i = 0
    while i < len(lines):
        if _bullet_letter(lines[i], keys) is None:
            out.append(lines[i])
            i += 1
            continue
        items = []
        while i < len(lines) and _bullet_letter(lines[i], keys) is not None:
            item = [lines[i]]
            i += 1
            while i < len(lines) and lines[i][:1] in (" ", "\t") and lines[i].strip() \
                    and _bullet_letter(lines[i], keys) is None:
                item.append(lines[i])
                i += 1
            items.append(item)
        letters = [_bullet_letter(item[0], keys) for item in items]
        if len(set(letters)) != len(letters):
            raise Refused(f"{where}: the option list names {', '.join(letters)}")
        items.sort(key=lambda item: _bullet_letter(item[0], keys))
        for item in items:
            out.extend(item)
    return "\n".join(out)


def _option_line(keys):
    # The pattern the application uses to find an option's text in a
    # transcript line, for capital keys only.
    return re.compile(r"^(\s*)(" + _letter_class(keys) + r")(\s*[.)、：:\-]?\s+.+)$", re.S)


def relabel_line(text, mapping, pattern):
    match = pattern.match(text)
    if not match:
        return text, None
    return match.group(1) + mapping[match.group(2)] + match.group(3), mapping[match.group(2)]


def relabel_text_lines(text, mapping, keys, where):
    """Relabels the "A. ..." lines of a multi-line text and sorts them back
    into the places the lettered lines held."""
    pattern = _option_line(keys)
    lines = text.split("\n")
    slots = []
    relabelled = []
    for index, line in enumerate(lines):
        new, letter = relabel_line(line, mapping, pattern)
        if letter is not None:
            slots.append(index)
            relabelled.append((letter, new))
    letters = [letter for letter, _ in relabelled]
    if len(set(letters)) != len(letters):
        raise Refused(f"{where}: more than one line for option {', '.join(letters)}")
    relabelled.sort()
    for slot, (_, line) in zip(slots, relabelled):
        lines[slot] = line
    return "\n".join(lines)


def _text_map_items(question, *path):
    node = question
    for step in path:
        node = node.get(step) if isinstance(node, dict) else None
    return node if isinstance(node, dict) else {}


def redraw_question(question, seed, label):
    """Re-draws one question in place; returns its old and new correct key."""
    options = question.get("options")
    if not isinstance(options, list) or len(options) < 2:
        return None
    if not all(isinstance(o, dict) for o in options):
        raise Refused(f"{label}: an option is not an object")
    key_member = ["key" if "key" in o else "option_key" for o in options]
    keys = [o.get(member) for o, member in zip(options, key_member)]
    if not all(isinstance(k, str) and re.fullmatch(r"[A-Z]", k) for k in keys) \
            or len(set(keys)) != len(keys):
        raise Refused(f"{label}: option keys {keys} are not distinct capital letters")
    body = question.get("question") if isinstance(question.get("question"), dict) else {}
    uuid = str(body.get("uuid") or "").strip()
    if not uuid:
        raise Refused(f"{label}: has no uuid to draw its order from")

    order = draw_permutation(seed, uuid, len(options))
    mapping = {keys[old]: keys[new] for new, old in enumerate(order)}
    rewriter = LetterRewriter(mapping)
    old_correct = [k for k, o in zip(keys, options) if o.get("is_correct") is True]

    # Options move whole, then take the key of their new place.
    moved = [options[old] for old in order]
    for new, option in enumerate(moved):
        option[key_member[order[new]]] = keys[new]
    question["options"] = moved
    new_correct = [mapping[k] for k in old_correct]

    analysis = question.get("analysis") if isinstance(question.get("analysis"), dict) else {}

    def rewrite_map(texts, what, bullets=False):
        for language in list(texts):
            value = texts[language]
            if not isinstance(value, str):
                continue
            where = f"{label} {language} {what}"
            value = rewriter.rewrite(value, where)
            if bullets:
                value = sort_option_bullets(value, keys, where)
            texts[language] = value

    explanation = analysis.get("explanation_md_i18n")
    if explanation is None:
        explanation = body.get("explanation")
    if isinstance(explanation, dict):
        rewrite_map(explanation, "explanation", bullets=True)
    rewrite_map(_text_map_items(analysis, "summary_i18n"), "summary")
    for option in moved:
        for member in ("reason_md_i18n", "reason_translations", "option_reason_i18n"):
            if isinstance(option.get(member), dict):
                rewrite_map(option[member], f"option {option.get('key')} reason")
                break
    if "correct_option_key" in question and question["correct_option_key"] in mapping:
        question["correct_option_key"] = mapping[question["correct_option_key"]]

    picture = all(not str(o.get("text") or o.get("option_text") or "").strip() for o in moved)
    if picture:
        relabel_picture_item(question, body, analysis, mapping, keys, label)
    return old_correct, new_correct


def relabel_picture_item(question, body, analysis, mapping, keys, label):
    pattern = _option_line(keys)
    lines = analysis.get("transcript_lines")
    if not isinstance(lines, list):
        lines = body.get("transcript")
    if not isinstance(lines, list):
        lines = []
    slots = []
    relabelled = []
    for index, line in enumerate(lines):
        if not isinstance(line, dict):
            continue
        member = "original" if "original" in line else "text"
        original = line.get(member)
        if not isinstance(original, str):
            continue
        new, letter = relabel_line(original, mapping, pattern)
        if letter is None:
            continue
        old_letter = pattern.match(original).group(2)
        line[member] = new
        translations = line.get("translations")
        if not isinstance(translations, dict):
            translations = line.get("text_i18n")
        for language, text in (translations or {}).items():
            if not isinstance(text, str):
                continue
            match = pattern.match(text)
            if not match or match.group(2) != old_letter:
                raise Refused(f"{label} {language} transcript line \"{original}\": the "
                              f"translation does not begin with {old_letter}")
            translations[language] = relabel_line(text, mapping, pattern)[0]
        slots.append(index)
        relabelled.append((letter, line))
    letters = [letter for letter, _ in relabelled]
    if len(set(letters)) != len(letters):
        raise Refused(f"{label}: more than one transcript line for option "
                      f"{', '.join(sorted(letters))}")
    relabelled.sort(key=lambda pair: pair[0])
    for slot, (_, line) in zip(slots, relabelled):
        lines[slot] = line

    full = analysis.get("full_translation_i18n")
    for language, text in (full or {}).items():
        if isinstance(text, str):
            full[language] = relabel_text_lines(
                text, mapping, keys, f"{label} {language} full translation")
    sentences = analysis.get("key_sentence_i18n")
    for entry in (sentences or {}).values():
        if not isinstance(entry, dict):
            continue
        for member in ("original", "translation"):
            if isinstance(entry.get(member), str):
                entry[member] = relabel_line(entry[member], mapping, pattern)[0]


def question_label(question, index):
    body = question.get("question") if isinstance(question, dict) else None
    number = body.get("number") if isinstance(body, dict) else None
    return f"q{number:02d}" if isinstance(number, int) and number > 0 else f"question {index + 1}"


def layout_of(raw):
    """The json.dumps arguments that write `raw` back byte for byte, or None."""
    document = json.loads(raw)
    match = re.match(r"[\[{]\r?\n([ \t]+)", raw)
    candidates = []
    for ensure_ascii in (False, True):
        if match:
            candidates.append({"indent": match.group(1), "ensure_ascii": ensure_ascii})
        candidates.append({"indent": None, "ensure_ascii": ensure_ascii,
                           "separators": (",", ":")})
        candidates.append({"indent": None, "ensure_ascii": ensure_ascii})
    for layout in candidates:
        text = json.dumps(document, **layout)
        for ending in ("", "\n"):
            if text + ending == raw:
                return dict(layout, ending=ending)
    return None


def redraw_paper(raw, seed, keep, name):
    """The re-drawn file text and one summary line; raises Refused."""
    layout = layout_of(raw)
    if layout is None:
        raise Refused(f"{name}: its layout cannot be written back unchanged "
                      "(write it with json.dumps first)")
    document = json.loads(raw)
    if not isinstance(document, dict) or not isinstance(document.get("questions"), list):
        raise Refused(f"{name}: not a paper (no \"questions\" array)")
    before = []
    after = []
    for index, question in enumerate(document["questions"]):
        if not isinstance(question, dict):
            continue
        label = f"{name} {question_label(question, index)}"
        body = question.get("question") if isinstance(question.get("question"), dict) else {}
        if body.get("number") in keep:
            correct = [o.get("key") for o in question.get("options") or []
                       if isinstance(o, dict) and o.get("is_correct") is True]
            before.append("".join(correct) or "-")
            after.append("".join(correct) or "-")
            continue
        result = redraw_question(question, seed, label)
        if result is None:
            continue
        before.append("".join(result[0]) or "-")
        after.append("".join(result[1]) or "-")
    ending = layout.pop("ending")
    text = json.dumps(document, **layout) + ending
    return text, f"{name}: {''.join(before)} -> {''.join(after)}"


def write_atomically(path, text):
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix=".redraw-", dir=folder)
    try:
        with os.fdopen(handle, "w", encoding="utf-8", newline="") as out:
            out.write(text)
        os.chmod(temporary, os.stat(path).st_mode & 0o7777)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def main(argv):
    parser = argparse.ArgumentParser(
        prog="redraw_options.py",
        description="Re-draws the order of every question's options, deterministically "
                    "from a seed, and rewrites every letter that names an option.")
    parser.add_argument("--seed", required=True,
                        help="any text; the same seed gives the same order")
    parser.add_argument("--keep", type=int, action="append", default=[], metavar="NUMBER",
                        help="leave the question with this number unchanged (repeatable)")
    parser.add_argument("--dry-run", action="store_true",
                        help="check and print the new keys, write nothing")
    parser.add_argument("papers", nargs="+", metavar="PAPER.json")
    args = parser.parse_args(argv)

    results = []
    try:
        for path in args.papers:
            name = os.path.basename(path)
            if not os.path.isfile(path):
                raise Refused(f"{path}: not a regular file")
            try:
                with open(path, encoding="utf-8", newline="") as source:
                    raw = source.read()
            except (OSError, UnicodeDecodeError) as error:
                raise Refused(f"{path}: cannot read: {error}") from error
            try:
                text, summary = redraw_paper(raw, args.seed, set(args.keep), name)
            except json.JSONDecodeError as error:
                raise Refused(f"{path}: invalid JSON: {error}") from error
            results.append((path, text, summary))
    except Refused as refused:
        print(f"redraw_options.py: {refused}", file=sys.stderr)
        return 1
    # Nothing is written unless every paper could be re-drawn.
    for path, text, summary in results:
        if not args.dry_run:
            try:
                write_atomically(path, text)
            except OSError as error:
                print(f"redraw_options.py: {path}: cannot write: {error}", file=sys.stderr)
                return 1
        print(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
