// The user's glossary on the service: paths, the write body, the reply
// decoders and the four calls. Every call carries the signed-in user's
// token; ids are URL-encoded into paths.
//
// Failure: a refused request fails with ApiError (status and the service's
// message); a reply of the wrong shape fails with "glossary reply: ...";
// no token fails with NO_TOKEN (the list call answers null instead).
import { backendFetchWithStatus } from "../../lib/rest";
import { decodeId, NO_TOKEN, type GetToken } from "../history/historyApi";

export const GLOSSARY_LIMIT = 200;

export interface GlossaryEntry {
  id: string;
  target_term: string;
  source_term: string;
  enabled: boolean;
  source: string;
}

export interface GlossaryWrite {
  target_term: string;
  source_term: string;
  enabled: boolean;
}

export interface GlossaryForm {
  term: string;
  misheard: string;
  enabled: boolean;
}

export const glossaryEntryPath = (id: string) => "/api/glossary/" + encodeURIComponent(id);

// Null while the term is blank: nothing is sent. A blank misheard form means
// "the term itself" (recognition is only boosted, nothing replaced).
export function glossaryWriteBody(form: GlossaryForm): GlossaryWrite | null {
  const term = form.term.trim();
  if (!term) return null;
  return { target_term: term, source_term: form.misheard.trim() || term, enabled: form.enabled };
}

// The editor's fields for an entry: the misheard field stays empty when it
// only repeats the term.
export function formOf(entry: GlossaryEntry | null): GlossaryForm {
  if (!entry) return { term: "", misheard: "", enabled: true };
  return { term: entry.target_term, misheard: entry.source_term === entry.target_term ? "" : entry.source_term, enabled: entry.enabled };
}

export const showsMisheard = (e: GlossaryEntry) => e.source_term !== e.target_term;

function optionalText(o: Record<string, unknown>, key: string, what: string): string | null {
  const v = o[key];
  if (v === undefined || v === null) return null;
  if (typeof v !== "string") throw new Error(`glossary reply: ${what}.${key} is not a text`);
  return v;
}

export function decodeGlossaryEntry(value: unknown, what = "the entry"): GlossaryEntry {
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw new Error(`glossary reply: ${what} is not an object`);
  const o = value as Record<string, unknown>;
  const target = optionalText(o, "target_term", what);
  if (!target) throw new Error(`glossary reply: ${what}.target_term is missing`);
  const enabled = o.enabled ?? true;
  if (typeof enabled !== "boolean") throw new Error(`glossary reply: ${what}.enabled is not true or false`);
  return {
    id: decodeId(o.id, `glossary reply: ${what}.id`),
    target_term: target,
    source_term: optionalText(o, "source_term", what) || target,
    enabled,
    source: optionalText(o, "source", what) ?? "",
  };
}

export function decodeGlossaryList(value: unknown): GlossaryEntry[] {
  if (!Array.isArray(value)) throw new Error("glossary reply: the list is not a list");
  return value.map((v, i) => decodeGlossaryEntry(v, `entry ${i}`));
}

export function glossaryService(getToken: GetToken) {
  const token = async () => {
    const t = await getToken();
    if (!t) throw new Error(NO_TOKEN);
    return t;
  };
  return {
    async list(): Promise<GlossaryEntry[] | null> {
      const t = await getToken();
      if (!t) return null;
      return decodeGlossaryList(await backendFetchWithStatus({ path: "/api/glossary", token: t }));
    },
    async add(body: GlossaryWrite): Promise<GlossaryEntry> {
      return decodeGlossaryEntry(await backendFetchWithStatus({ path: "/api/glossary", method: "POST", token: await token(), body }));
    },
    async update(id: string, body: GlossaryWrite): Promise<GlossaryEntry> {
      return decodeGlossaryEntry(await backendFetchWithStatus({ path: glossaryEntryPath(id), method: "PUT", token: await token(), body }));
    },
    async remove(id: string): Promise<void> {
      await backendFetchWithStatus({ path: glossaryEntryPath(id), method: "DELETE", token: await token() });
    },
  };
}

export type GlossaryService = ReturnType<typeof glossaryService>;
