// Project, file, segment and edit-log records, snake_case as the backend writes them.

export type TextStage = "auto_transcribe" | "ai_revised" | "manual_transcribe" | "first_proof" | "finalized";

export type SegmentDto = {
  uid: string | null;
  idx: number;
  start_sec: number;
  end_sec: number;
  text: string;
  confidence: number | null;
  low_confidence: boolean;
  detail: string | null;
  kind: "speech" | "placeholder" | null;
  text_stage: TextStage;
  finalize_via?: "confirm_edit" | "mark_only";
  annotation?: string;
  frozen: boolean;
};

export type FileType = "text" | "paired" | "audio_only";

export type FileSummary = {
  id: string;
  name: string;
  file_type: FileType;
  updated_at_ms: number;
  duration_sec: number | null;
  segment_count: number;
  draft_count: number;
  first_proof_count: number;
  finalized_count: number;
  import_source_size: number | null;
  media_missing: boolean;
};

export type FileDetail = {
  id: string;
  project_id: string;
  name: string;
  file_type: FileType;
  audio_path: string | null;
  duration_sec: number | null;
  segments: SegmentDto[];
  created_at_ms: number;
  updated_at_ms: number;
};

export type ProjectMetadata = {
  narrator?: string;
  recorded_at?: string;
  location?: string;
  subject?: string;
  transcriber?: string;
};

export type ProjectSummary = { id: string; name: string; file_count: number; updated_at_ms: number };

export type ProjectDetail = ProjectMetadata & {
  id: string;
  name: string;
  files: FileSummary[];
  created_at_ms: number;
  updated_at_ms: number;
};

export type EditLogEntryDto = {
  id: number;
  project_id: string;
  at_ms: number;
  kind: string;
  detail: string;
  has_snapshot: boolean;
};
