// The structured rejection of the project and bundle commands, and a parser for any rejection.

export type CommandErrorDto = { code: string; message: string };

export class ShellCommandError extends Error {
  readonly code: string;
  readonly dto: CommandErrorDto;

  constructor(dto: CommandErrorDto) {
    super(dto.message);
    this.name = "ShellCommandError";
    this.code = dto.code;
    this.dto = dto;
  }
}

function textForm(value: unknown): string {
  if (typeof value === "object" && value !== null) {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

export function parseShellCommandError(error: unknown): CommandErrorDto {
  if (typeof error === "string") {
    if (error.trim().startsWith("{")) {
      let parsed: unknown;
      try {
        parsed = JSON.parse(error);
      } catch {
        return { code: "unknown", message: error };
      }
      return parseShellCommandError(parsed);
    }
    return { code: "unknown", message: error };
  }
  if (typeof error === "object" && error !== null && "message" in error && typeof error.message === "string") {
    const code = "code" in error && typeof error.code === "string" ? error.code : "unknown";
    return { code, message: error.message };
  }
  return { code: "unknown", message: textForm(error) };
}

export function shellCommandErrorMessage(error: unknown): string {
  return parseShellCommandError(error).message;
}

export function isShellCommandErrorCode(error: unknown, code: string): boolean {
  return parseShellCommandError(error).code === code;
}
