-- Local stand-ins for what a Supabase project already has, used only by
-- marlevo-devbackend on a plain PostgreSQL: the API roles with the same
-- default privileges as a hosted project, the login role of the server,
-- auth.uid() and auth.jwt() reading the request's claims, and the account
-- tables of the local auth service. Never apply this to a Supabase project.
--
-- Run it as the superuser that also applies the migrations: the default
-- privileges below are those of the role running this file, so tables it
-- creates later in "public" start out with everything granted to the API
-- roles, as on a hosted project. The migrations must take back what the
-- learners may not do.

do $$
begin
    if not exists (select from pg_roles where rolname = 'anon') then
        create role anon nologin noinherit;
    end if;
    if not exists (select from pg_roles where rolname = 'authenticated') then
        create role authenticated nologin noinherit;
    end if;
    if not exists (select from pg_roles where rolname = 'service_role') then
        create role service_role nologin noinherit bypassrls;
    end if;
    -- Owner of the account tables' privileges; the server switches to it for
    -- accounts requests only.
    if not exists (select from pg_roles where rolname = 'supabase_auth_admin') then
        create role supabase_auth_admin nologin noinherit;
    end if;
    -- The server's login role: no privilege of its own, it can only switch to
    -- the roles granted below. Its password is set by the script that starts
    -- the cluster.
    if not exists (select from pg_roles where rolname = 'authenticator') then
        create role authenticator login noinherit;
    end if;
end
$$;

alter role authenticator nosuperuser nocreatedb nocreaterole noreplication nobypassrls noinherit;
grant anon, authenticated, supabase_auth_admin to authenticator;

-- What a hosted project grants on "public".
grant usage on schema public to anon, authenticated, service_role;
alter default privileges in schema public grant all on tables to anon, authenticated, service_role;
alter default privileges in schema public grant all on sequences to anon, authenticated, service_role;
alter default privileges in schema public grant all on functions to anon, authenticated, service_role;

create schema if not exists auth;
grant usage on schema auth to anon, authenticated, service_role, supabase_auth_admin;

-- current_setting(..., true) gives '' (not NULL) once a transaction has set
-- and ended the setting, hence the nullif.
create or replace function auth.jwt() returns jsonb language sql stable as $$
    select nullif(current_setting('request.jwt.claims', true), '')::jsonb
$$;

create or replace function auth.uid() returns uuid language sql stable as $$
    select coalesce(
        nullif(current_setting('request.jwt.claim.sub', true), ''),
        auth.jwt() ->> 'sub'
    )::uuid
$$;

-- Accounts of the local auth service. Only the server, as
-- supabase_auth_admin, reads and writes these; the API roles have no
-- privilege on them.
create table if not exists auth.users (
    id uuid primary key default gen_random_uuid(),
    identity_id uuid not null default gen_random_uuid(),
    email text not null unique,
    encrypted_password text not null,
    email_confirmed_at timestamptz,
    confirmation_sent_at timestamptz,
    last_sign_in_at timestamptz,
    raw_user_meta_data jsonb not null default '{}'::jsonb,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);

create table if not exists auth.sessions (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null references auth.users (id) on delete cascade,
    created_at timestamptz not null default now()
);

create table if not exists auth.refresh_tokens (
    id bigint generated always as identity primary key,
    token text not null unique,
    parent text,
    user_id uuid not null references auth.users (id) on delete cascade,
    session_id uuid not null references auth.sessions (id) on delete cascade,
    revoked boolean not null default false,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);
create index if not exists refresh_tokens_session_idx on auth.refresh_tokens (session_id);

revoke all on auth.users, auth.sessions, auth.refresh_tokens
    from public, anon, authenticated, service_role;
grant select, insert, update, delete on auth.users, auth.sessions, auth.refresh_tokens
    to supabase_auth_admin;
grant usage on all sequences in schema auth to supabase_auth_admin;
