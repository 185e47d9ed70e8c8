// A map bounded by a byte budget with least-recently-used eviction; one entry may exceed it alone.

export class ByteBudgetLruMap<K, V> {
  private readonly entries = new Map<K, { value: V; bytes: number }>();
  private recency: K[] = [];
  private total = 0;

  constructor(readonly budgetBytes: number) {}

  get totalBytes(): number {
    return this.total;
  }

  has(key: K): boolean {
    return this.entries.has(key);
  }

  get(key: K): V | undefined {
    const entry = this.entries.get(key);
    if (!entry) return undefined;
    this.recency = this.recency.filter((k) => k !== key);
    this.recency.push(key);
    return entry.value;
  }

  values(): V[] {
    return [...this.entries.values()].map((e) => e.value);
  }

  set(key: K, value: V, bytes: number, keepKey: K = key): void {
    const old = this.entries.get(key);
    if (old) {
      this.total -= old.bytes;
      this.recency = this.recency.filter((k) => k !== key);
    }
    this.entries.set(key, { value, bytes });
    this.recency.push(key);
    this.total += bytes;
    let guard = this.recency.length * 2;
    while (this.total > this.budgetBytes && this.recency.length > 1 && guard-- > 0) {
      const oldest = this.recency.shift()!;
      if (oldest === keepKey) {
        this.recency.push(oldest);
        continue;
      }
      this.total -= this.entries.get(oldest)?.bytes ?? 0;
      this.entries.delete(oldest);
    }
  }

  clear(): void {
    this.entries.clear();
    this.recency = [];
    this.total = 0;
  }
}
