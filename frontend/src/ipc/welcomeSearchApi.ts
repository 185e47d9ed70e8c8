import { invoke } from "./core";

export type WelcomeFileSearchHit = {
  project_id: string;
  project_name: string;
  file_id: string;
  file_name: string;
  updated_at_ms: number;
  matched_field: "file_name" | "project_name" | "narrator" | "recorded_at" | "location" | "subject" | "transcriber";
};

export type WelcomeContentSearchHit = {
  project_id: string;
  project_name: string;
  file_id: string;
  file_name: string;
  segment_idx: number;
  start_sec: number;
  end_sec: number;
  snippet: string;
  char_start: number;
  char_end: number;
};

// Without a limit the key stays out of the arguments and the backend's default applies.
const searchArgs = (query: string, limit?: number) => (limit === undefined ? { query } : { query, limit });

export async function welcomeSearchFiles(query: string, limit?: number): Promise<WelcomeFileSearchHit[]> {
  return invoke<WelcomeFileSearchHit[]>("welcome_search_files", searchArgs(query, limit));
}

export async function welcomeSearchContent(query: string, limit?: number): Promise<WelcomeContentSearchHit[]> {
  return invoke<WelcomeContentSearchHit[]>("welcome_search_content", searchArgs(query, limit));
}
