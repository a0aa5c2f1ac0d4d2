-- Learner tables of Marlevo: preferences (one row per user) and paper
-- attempts (one row per user, module and paper). Row-level security lets a
-- signed-in learner read and write only the rows whose user_id is their own.
--
-- Written for a Supabase project, where the roles anon and authenticated and
-- the function auth.uid() already exist. Apply it once in the SQL editor or
-- with psql (see README.md).

create table if not exists public.user_profiles (
    user_id text primary key,
    preferred_display_language text,
    target_language text,
    listening_auto_play_enabled boolean default true,
    display_name text,
    updated_at text
);

create table if not exists public.user_paper_snapshots (
    user_id text not null,
    module_key text not null,
    display_id text not null,
    paper_id text,
    mode text,
    submitted_at text,
    total_questions integer,
    answered_count integer,
    correct_count integer,
    wrong_count integer,
    wrong_question_uuids text[],
    weighted_score integer,
    clb_level text,
    cefr_level text,
    updated_at text,
    -- the conflict target of the client's upserts
    primary key (user_id, module_key, display_id)
);

alter table public.user_profiles enable row level security;
alter table public.user_paper_snapshots enable row level security;

-- (select auth.uid()) is evaluated once per statement instead of once per row.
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

-- Signed-in learners only; requests without a user session get nothing.
-- A project grants every privilege on new tables to the API roles, TRUNCATE,
-- TRIGGER and REFERENCES included, and TRUNCATE ignores row-level security:
-- everything is taken back first, then exactly what the app needs is given.
revoke all on public.user_profiles, public.user_paper_snapshots from public, anon, authenticated;
grant select, insert, update, delete on public.user_profiles, public.user_paper_snapshots
    to authenticated;
