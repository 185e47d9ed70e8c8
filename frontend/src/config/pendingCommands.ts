// Commands that controls of the front end call but the backend does not offer yet, each with the
// short reason its controls show while they stay disabled. An entry goes once its command exists.
export const PENDING_COMMAND_REASONS: Readonly<Record<string, string>> = {};

// The reason a control calling `command` is disabled; null when the command exists.
export function pendingCommandReason(command: string): string | null {
  return Object.hasOwn(PENDING_COMMAND_REASONS, command) ? PENDING_COMMAND_REASONS[command] : null;
}
