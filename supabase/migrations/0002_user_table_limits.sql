-- Limits on what a learner can store in the learner tables. Anyone holding
-- the app's publishable key can create an account and write their own rows,
-- so the rows are kept to the sizes and values the app itself writes, with
-- room to spare: known module keys and mode codes, short texts, bounded
-- wrong-question lists and non-negative counts.
--
-- Each constraint is dropped and added again, so the file can be run again
-- after a change. It is added NOT VALID (new and changed rows are checked at
-- once) and then validated; rows stored before that break a limit are kept
-- and reported with a warning instead of stopping the file.

do $$
declare
    item record;
begin
    for item in
        select * from (values
            ('user_profiles', 'user_profiles_user_id_length',
             'char_length(user_id) <= 64'),
            ('user_profiles', 'user_profiles_display_language_length',
             'char_length(preferred_display_language) <= 16'),
            ('user_profiles', 'user_profiles_target_language_length',
             'char_length(target_language) <= 16'),
            ('user_profiles', 'user_profiles_display_name_length',
             'char_length(display_name) <= 64'),
            ('user_profiles', 'user_profiles_updated_at_length',
             'char_length(updated_at) <= 40'),
            ('user_paper_snapshots', 'user_paper_snapshots_user_id_length',
             'char_length(user_id) <= 64'),
            ('user_paper_snapshots', 'user_paper_snapshots_module_key_value',
             'module_key in (''listening'', ''reading'', ''grammar'', ''unknown'')'),
            ('user_paper_snapshots', 'user_paper_snapshots_mode_value',
             'mode in (''mock'', ''relaxed'', ''wrongbook'')'),
            ('user_paper_snapshots', 'user_paper_snapshots_display_id_length',
             'char_length(display_id) <= 128'),
            ('user_paper_snapshots', 'user_paper_snapshots_paper_id_length',
             'char_length(paper_id) <= 128'),
            ('user_paper_snapshots', 'user_paper_snapshots_submitted_at_length',
             'char_length(submitted_at) <= 40'),
            ('user_paper_snapshots', 'user_paper_snapshots_updated_at_length',
             'char_length(updated_at) <= 40'),
            ('user_paper_snapshots', 'user_paper_snapshots_levels_length',
             'char_length(clb_level) <= 16 and char_length(cefr_level) <= 16'),
            ('user_paper_snapshots', 'user_paper_snapshots_counts_range',
             'total_questions between 0 and 1000 and answered_count between 0 and 1000 '
             'and correct_count between 0 and 1000 and wrong_count between 0 and 1000 '
             'and weighted_score between 0 and 100000'),
            -- A paper has well under 1000 questions; each id is a short text.
            ('user_paper_snapshots', 'user_paper_snapshots_wrong_ids_size',
             'cardinality(wrong_question_uuids) <= 1000 '
             'and octet_length(wrong_question_uuids::text) <= 65536')
        ) as limits (table_name, constraint_name, expression)
    loop
        execute format('alter table public.%I drop constraint if exists %I',
                       item.table_name, item.constraint_name);
        execute format('alter table public.%I add constraint %I check (%s) not valid',
                       item.table_name, item.constraint_name, item.expression);
        begin
            execute format('alter table public.%I validate constraint %I',
                           item.table_name, item.constraint_name);
        exception when check_violation then
            raise warning 'public.%: stored rows break %; they are kept, new writes are checked',
                item.table_name, item.constraint_name;
        end;
    end loop;
end
$$;
