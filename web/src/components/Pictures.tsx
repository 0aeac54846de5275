// The small pictures of the display rules: accessory kinds from one sprite, maker and channel marks.
import { Package } from "lucide-react";
import sprite from "../assets/accessory-icons.webp";
import { accessoryPicture, brandLogo, channelIcon, spritePosition } from "../lib/display";
import s from "./Pictures.module.css";

export function AccessoryPicture({ name, category, size = 40 }: { name: string; category: string; size?: number }) {
  const kind = accessoryPicture(name, category);
  if (!kind) {
    return (
      <span className={s.fallback} style={{ width: size, height: size }} aria-hidden="true">
        <Package size={Math.round(size * 0.5)} strokeWidth={1.75} />
      </span>
    );
  }
  return (
    <span
      className={s.sprite}
      style={{ width: size, height: size, backgroundImage: `url(${sprite})`, backgroundPosition: spritePosition(kind) }}
      aria-hidden="true"
      data-kind={kind}
    />
  );
}

/** A maker's mark, or nothing for brands without one. */
export function BrandLogo({ brand, size = 20 }: { brand: string; size?: number }) {
  const logo = brandLogo(brand);
  if (!logo) return null;
  return <img className={logo.invertInDark ? `${s.mark} ${s.invert}` : s.mark} src={logo.src} width={size} height={size} alt="" loading="lazy" />;
}

/** A shopping channel's tile, or nothing. */
export function ChannelIcon({ channel, size = 16 }: { channel: string; size?: number }) {
  const icon = channelIcon(channel);
  if (!icon) return null;
  return <img className={s.mark} src={icon.src} width={size} height={size} alt="" loading="lazy" />;
}
