export interface ProgramPolicy {
  commands: Record<string, string[]>;
  grants: { windows: string[]; operations: string[]; own_window?: Record<string, string[]> };
  known: string[];
}
export function appGrants(): ProgramPolicy;
export function refusalOf(policy: ProgramPolicy, window: string, cmd: string): string | null;
