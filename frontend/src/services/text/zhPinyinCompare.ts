// Chinese strings in pinyin order, digit runs compared as numbers (第2章 before 第10章).

function makeCollator(): Intl.Collator {
  try {
    return new Intl.Collator("zh-Hans-CN-u-co-pinyin", { numeric: true });
  } catch {
    return new Intl.Collator("zh-Hans-CN", { numeric: true });
  }
}

const collator = makeCollator();

export function compareZhPinyin(a: string, b: string): number {
  return collator.compare(a, b);
}
