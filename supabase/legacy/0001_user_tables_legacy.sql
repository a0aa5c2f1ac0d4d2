-- The older layout of the learner tables, kept for tests of the client's
-- fallbacks: no auto-play column in user_profiles, and paper attempts keyed
-- by user_id and paper_display_id only. Same row-level security as the
-- current layout.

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

create policy user_profiles_select on public.user_profiles for select to authenticated
    using (user_id = (select auth.uid())::text);
create policy user_profiles_insert on public.user_profiles for insert to authenticated
    with check (user_id = (select auth.uid())::text);
create policy user_profiles_update on public.user_profiles for update to authenticated
    using (user_id = (select auth.uid())::text)
    with check (user_id = (select auth.uid())::text);
create policy user_profiles_delete on public.user_profiles for delete to authenticated
    using (user_id = (select auth.uid())::text);

create policy user_paper_snapshots_select on public.user_paper_snapshots for select to authenticated
    using (user_id = (select auth.uid())::text);
create policy user_paper_snapshots_insert on public.user_paper_snapshots for insert to authenticated
    with check (user_id = (select auth.uid())::text);
create policy user_paper_snapshots_update on public.user_paper_snapshots for update to authenticated
    using (user_id = (select auth.uid())::text)
    with check (user_id = (select auth.uid())::text);
create policy user_paper_snapshots_delete on public.user_paper_snapshots for delete to authenticated
    using (user_id = (select auth.uid())::text);

revoke all on public.user_profiles, public.user_paper_snapshots from anon;
grant select, insert, update, delete on public.user_profiles, public.user_paper_snapshots
    to authenticated;
