// Segment notes: when a segment counts as annotated, how typed notes are stored, the menu label.
import type { SegmentDto } from "../../ipc/projectTypes";

export function segmentHasAnnotation(segment: Pick<SegmentDto, "annotation"> | undefined): boolean {
  return /\S/.test(segment?.annotation ?? "");
}

// Stored trimmed; blank input stores nothing.
export function normalizeAnnotationInput(text: string | null | undefined): string | null {
  const trimmed = (text ?? "").trim();
  return trimmed === "" ? null : trimmed;
}

export function withAnnotation(segment: SegmentDto, annotation: string | null): SegmentDto {
  const { annotation: _dropped, ...rest } = segment;
  return annotation === null ? rest : { ...rest, annotation };
}

export function segmentAnnotationMenuLabel(segment: Pick<SegmentDto, "annotation"> | undefined): string {
  return segmentHasAnnotation(segment) ? "编辑备注…" : "添加备注…";
}
