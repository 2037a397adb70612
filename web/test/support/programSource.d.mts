export function documentStartHubScript(label: string): string;
