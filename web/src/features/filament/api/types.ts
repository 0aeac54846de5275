export * from "../../../lib/filament-records";
