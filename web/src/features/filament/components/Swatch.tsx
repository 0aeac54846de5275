// A spec's real colour, with its appearance visible: sheen for silk, a checkerboard under
// transparent, a conic blend for multicolour, a flat fill for matte.
import s from "./library.module.css";

function shade(hex: string, amount: number): string {
  const m = /^#([0-9a-f]{6})$/i.exec(hex);
  if (!m) return hex;
  const n = parseInt(m[1], 16);
  const f = (c: number) => Math.max(0, Math.min(255, Math.round(c + amount * 255)));
  const r = f((n >> 16) & 255);
  const g = f((n >> 8) & 255);
  const b = f(n & 255);
  return `#${((r << 16) | (g << 8) | b).toString(16).padStart(6, "0")}`;
}

export function Swatch({ hex, appearance, size = 28, label }: { hex: string; appearance: string; size?: number; label?: string }) {
  const color = /^#[0-9a-f]{6}$/i.test(hex) ? hex : "#A1A1AA";
  let background: string;
  switch (appearance) {
    case "silk":
      background = `linear-gradient(135deg, ${shade(color, -0.12)} 0%, ${shade(color, 0.28)} 45%, ${color} 55%, ${shade(color, -0.16)} 100%)`;
      break;
    case "transparent":
      background = `linear-gradient(${color}99, ${color}99), repeating-conic-gradient(#d4d4d8 0% 25%, #ffffff 0% 50%) 0 0 / 8px 8px`;
      break;
    case "multicolor":
      background = `conic-gradient(from 30deg, ${color}, ${shade(color, 0.25)}, #f472b6, #facc15, #34d399, ${color})`;
      break;
    default:
      background = color;
  }
  return (
    <span
      className={s.swatch}
      data-appearance={appearance}
      style={{ width: size, height: size, background }}
      role={label ? "img" : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
    />
  );
}
