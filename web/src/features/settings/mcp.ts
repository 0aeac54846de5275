// The launch configuration an MCP client needs for this computer's nr, in the common
// "mcpServers" form; the same text `nr mcp config` prints first.
export function mcpConfig(cli: string): string {
  return JSON.stringify({ mcpServers: { norrin: { command: cli, args: ["mcp"] } } }, null, 2);
}
