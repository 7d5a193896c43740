// Polling until a condition holds. The deadline only bounds a hung program; no test measures
// time with it.

const DEFAULT_DEADLINE_MS = 60_000;
const POLL_MS = 100;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Calls `probe` until it returns a truthy value and returns that value; throws, naming `what`
// and the last value or error seen, when the deadline passes.
export async function waitFor(what, probe, deadlineMs = DEFAULT_DEADLINE_MS) {
  const end = Date.now() + deadlineMs;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
      last = value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) {
      const seen = last instanceof Error ? last.message : JSON.stringify(last);
      throw new Error(`gave up waiting for ${what} (last seen: ${seen})`);
    }
    await sleep(POLL_MS);
  }
}
