// A row's loop button: on another row it selects that row and loops it, on the selected row it
// toggles the loop.

export function dispatchSegmentLoopButtonClick(
  rowIdx: number,
  selectedIdx: number,
  ops: { preserveLoopForNextSegmentSelect(): void; selectRow(idx: number): void; playSegmentAtIndex(idx: number, options: { loop: boolean }): void; toggleLoop(): void },
): void {
  if (rowIdx !== selectedIdx) {
    ops.preserveLoopForNextSegmentSelect();
    ops.selectRow(rowIdx);
    ops.playSegmentAtIndex(rowIdx, { loop: true });
    return;
  }
  ops.toggleLoop();
}
