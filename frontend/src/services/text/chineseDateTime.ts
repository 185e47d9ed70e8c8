// Dates and times as a Chinese reader writes them ("2026年3月5日 09:07:02"), whatever the
// browser's own locale is.
const DATE_TIME = new Intl.DateTimeFormat("zh-CN", {
  year: "numeric",
  month: "long",
  day: "numeric",
  hour: "2-digit",
  minute: "2-digit",
  second: "2-digit",
  hourCycle: "h23",
});

export const formatChineseDateTime = (atMs: number): string => DATE_TIME.format(new Date(atMs));
