export function AiExamples() {
  return null;
}
