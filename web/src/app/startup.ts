// The start-up load: a few tries a short time apart, since a server launched together with the
// browser may need a moment before it answers.
export const startupTries = 4;
export const startupGapMs = 450;

export async function withRetries<T>(load: () => Promise<T>, tries = startupTries, gapMs = startupGapMs): Promise<T> {
  let last: unknown;
  for (let i = 0; i < tries; i++) {
    if (i > 0) await new Promise((r) => setTimeout(r, gapMs));
    try {
      return await load();
    } catch (e) {
      last = e;
    }
  }
  throw last;
}
