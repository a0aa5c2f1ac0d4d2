-- The older layout of the learner tables, kept for tests of the client's
-- fallbacks: no auto-play column in user_profiles, and paper attempts keyed
-- by user_id and paper_display_id only. Same row-level security as the
-- current layout. Can be run again.

create table if not exists public.user_profiles (
    user_id text primary key,
    preferred_display_language text,
    target_language text,
    display_name text,
    updated_at text
);

create table if not exists public.user_paper_snapshots (
    user_id text not null,
    paper_display_id text not null,
    mode text,
    submitted_at text,
    total_questions integer,
    answered_count integer,
    correct_count integer,
    wrong_question_uuids text[],
    updated_at text,
    primary key (user_id, paper_display_id)
);

alter table public.user_profiles enable row level security;
alter table public.user_paper_snapshots enable row level security;

drop policy if exists user_profiles_select on public.user_profiles;
drop policy if exists user_profiles_insert on public.user_profiles;
drop policy if exists user_profiles_update on public.user_profiles;
drop policy if exists user_profiles_delete on public.user_profiles;
create policy user_profiles_select on public.user_profiles for select to authenticated
    using (user_id = (select auth.uid())::text);
create policy user_profiles_insert on public.user_profiles for insert to authenticated
    with check (user_id = (select auth.uid())::text);
create policy user_profiles_update on public.user_profiles for update to authenticated
    using (user_id = (select auth.uid())::text)
    with check (user_id = (select auth.uid())::text);
create policy user_profiles_delete on public.user_profiles for delete to authenticated
    using (user_id = (select auth.uid())::text);

drop policy if exists user_paper_snapshots_select on public.user_paper_snapshots;
drop policy if exists user_paper_snapshots_insert on public.user_paper_snapshots;
drop policy if exists user_paper_snapshots_update on public.user_paper_snapshots;
drop policy if exists user_paper_snapshots_delete on public.user_paper_snapshots;
create policy user_paper_snapshots_select on public.user_paper_snapshots for select to authenticated
    using (user_id = (select auth.uid())::text);
create policy user_paper_snapshots_insert on public.user_paper_snapshots for insert to authenticated
    with check (user_id = (select auth.uid())::text);
create policy user_paper_snapshots_update on public.user_paper_snapshots for update to authenticated
    using (user_id = (select auth.uid())::text)
    with check (user_id = (select auth.uid())::text);
create policy user_paper_snapshots_delete on public.user_paper_snapshots for delete to authenticated
    using (user_id = (select auth.uid())::text);

-- Everything a project grants on new tables is taken back first (TRUNCATE
-- ignores row-level security), then exactly what the app needs is given.
revoke all on public.user_profiles, public.user_paper_snapshots from public, anon, authenticated;
grant select, insert, update, delete on public.user_profiles, public.user_paper_snapshots
    to authenticated;

-- The same limits as the current layout (see the migrations), for the
-- columns this layout has.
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
            ('user_paper_snapshots', 'user_paper_snapshots_paper_display_id_length',
             'char_length(paper_display_id) <= 128'),
            ('user_paper_snapshots', 'user_paper_snapshots_mode_value',
             'mode in (''mock'', ''relaxed'', ''wrongbook'')'),
            ('user_paper_snapshots', 'user_paper_snapshots_submitted_at_length',
             'char_length(submitted_at) <= 40'),
            ('user_paper_snapshots', 'user_paper_snapshots_updated_at_length',
             'char_length(updated_at) <= 40'),
            ('user_paper_snapshots', 'user_paper_snapshots_counts_range',
             'total_questions between 0 and 1000 and answered_count between 0 and 1000 '
             'and correct_count between 0 and 1000'),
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
