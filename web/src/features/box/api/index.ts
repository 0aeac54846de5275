// The two box routes: a preview that returns a plan, and a commit of that plan unchanged.
import { api } from "../../../lib/api";

export interface BoxInput {
  name: string;
  category: string;
  material_finish: string;
  unit: string;
  location: string;
  lines: string;
  total_price: string;
  purchase_date: string;
  channel: string;
}

export interface BoxLine {
  spec_size: string;
  item_id: number;
  before: number;
  quantity: number;
  after: number;
}

export interface BoxPlan {
  request_id: string;
  input: BoxInput;
  rows: BoxLine[];
  total_qty: number;
  total_cents: number | null;
  revision: string;
}

export const previewBox = (input: BoxInput) => api.post<BoxPlan>("/accessories/boxes/preview", input);
export const commitBox = (plan: BoxPlan) => api.post<{ receipt: BoxPlan; snapshot: unknown }>("/accessories/boxes/commit", plan);
