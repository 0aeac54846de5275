import { Empty } from "../../../components/ui/Misc";

export function StatsPage() {
  return <Empty title="统计分析 · Statistics" />;
}
