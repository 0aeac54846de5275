// The maker's logo beside a spec, when the brand is one we have a logo for.
import { brandLogo } from "../../../lib/display";
import s from "./library.module.css";

export function BrandLogo({ brand }: { brand: string }) {
  const logo = brandLogo(brand);
  if (!logo) return null;
  return <img className={s.brandLogo} src={`/${logo.src}`} alt={brand} data-invert={logo.invertInDark ? "true" : undefined} loading="lazy" />;
}
