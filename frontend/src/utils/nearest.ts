// The choice closest to the value; ties and a non-number value keep `start`.
export function nearestChoice<T extends number>(choices: readonly T[], value: number, start: T): T {
  let best = start;
  for (const choice of choices) if (Math.abs(choice - value) < Math.abs(best - value)) best = choice;
  return best;
}
