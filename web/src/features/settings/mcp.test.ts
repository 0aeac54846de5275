import { describe, expect, it } from "vitest";
import { mcpConfig } from "./mcp";

describe("MCP configuration", () => {
  it.each([
    ["/Applications/Norrin/nr"],
    ["/home/me/My Tools/nr"],
    ['C:\\Norrin "portable"\\nr'],
  ])("starts %s as the norrin server with the mcp argument", (cli) => {
    const parsed = JSON.parse(mcpConfig(cli));
    expect(parsed).toEqual({ mcpServers: { norrin: { command: cli, args: ["mcp"] } } });
  });

  it("is indented for pasting, one member per line", () => {
    expect(mcpConfig("/x/nr").split("\n")).toEqual([
      "{",
      '  "mcpServers": {',
      '    "norrin": {',
      '      "command": "/x/nr",',
      '      "args": [',
      '        "mcp"',
      "      ]",
      "    }",
      "  }",
      "}",
    ]);
  });
});
