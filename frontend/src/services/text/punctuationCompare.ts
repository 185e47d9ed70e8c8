// Comparing texts while ignoring punctuation and blanks: a change that only moves punctuation
// or spacing is "punctuation-only".

const PUNCTUATION_AND_BLANKS = /[\p{P} \t\n\r\u3000]/gu;

export const stripForPunctCompare = (text: string): string => text.replace(PUNCTUATION_AND_BLANKS, "");

export const isPunctuationOnlyLineDiff = (before: string, after: string): boolean =>
  before === after || stripForPunctCompare(before) === stripForPunctCompare(after);
