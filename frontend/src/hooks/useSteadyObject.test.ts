import { renderHook } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { useSteadyObject } from "./useSteadyObject";

type Props = { busy: boolean; list: number[]; run?: (x: number) => number };

describe("a steady object", () => {
  const list = [1, 2];
  const first: Props = { busy: false, list, run: (x) => x + 1 };
  test.each([
    { name: "the same values and a new function", next: { busy: false, list, run: (x: number) => x + 2 }, kept: true },
    { name: "a changed value", next: { busy: true, list, run: first.run }, kept: false },
    { name: "an equal but new array", next: { busy: false, list: [1, 2], run: first.run }, kept: false },
    { name: "a function that went away", next: { busy: false, list }, kept: false },
    { name: "a new field", next: { ...first, extra: 1 }, kept: false },
  ])("$name: identity kept $kept", ({ next, kept }) => {
    const { result, rerender } = renderHook(({ p }: { p: Props }) => useSteadyObject(p), { initialProps: { p: first } });
    const before = result.current;
    rerender({ p: next });
    expect(result.current === before).toBe(kept);
    expect(result.current.busy).toBe(next.busy);
    expect(result.current.list).toBe(next.list);
  });

  test("a kept caller runs the latest function, with its arguments and result", () => {
    const older = vi.fn((x: number) => x + 1);
    const newer = vi.fn((x: number) => x * 10);
    const { result, rerender } = renderHook(({ p }: { p: Props }) => useSteadyObject(p), { initialProps: { p: { busy: false, list, run: older } } });
    const caller = result.current.run!;
    rerender({ p: { busy: false, list, run: newer } });
    expect(result.current.run).toBe(caller);
    expect(caller(3)).toBe(30);
    expect(older).not.toHaveBeenCalled();
    expect(newer).toHaveBeenCalledWith(3);
  });
});
