export function documentStartHubScript(label: string): string;
export function webFile(relative: string): Uint8Array;
