import { forwardRef, type ButtonHTMLAttributes } from "react";
import s from "./ui.module.css";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: "primary" | "secondary" | "ghost" | "danger";
  size?: "normal" | "small";
  icon?: boolean;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "secondary", size = "normal", icon = false, className, type = "button", ...rest },
  ref,
) {
  const cls = [s.btn, variant === "primary" && s.primary, variant === "ghost" && s.ghost, variant === "danger" && s.danger, size === "small" && s.small, icon && s.icon, className]
    .filter(Boolean)
    .join(" ");
  return <button ref={ref} type={type} className={cls} {...rest} />;
});
