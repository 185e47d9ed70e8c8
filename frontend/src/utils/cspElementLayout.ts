// Per-element computed styles as one rule aimed at the element through a generated id.
import { readCspScopeRules, removeCspScopeRules, upsertCspScopeRules } from "./cspNonceStyleRegistry";

export type CspLayoutValue = string | number | null | undefined;
export type CspLayoutRules = Record<string, CspLayoutValue>;
type OwnerRules = Record<string, string | number>;

export const CSP_LAYOUT_ATTRIBUTE = "data-csp-layout-id";
const UNITLESS = new Set(["opacity", "zIndex", "fontWeight", "lineHeight", "flexGrow", "flexShrink", "order"]);
const owners = new WeakMap<Element, Map<string, OwnerRules>>();

const isRemoval = (value: CspLayoutValue): value is null | undefined | "" =>
  value === null || value === undefined || value === "";

const cssProperty = (name: string) => (name.startsWith("--") ? name : name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`));
const cssValue = (name: string, value: string | number) =>
  typeof value === "number" && !UNITLESS.has(name) ? `${value}px` : String(value);

export function formatCspLayoutDeclarations(rules: CspLayoutRules): string {
  const declarations: string[] = [];
  for (const [name, value] of Object.entries(rules)) {
    if (!isRemoval(value)) declarations.push(`${cssProperty(name)}: ${cssValue(name, value)}`);
  }
  return declarations.join("; ");
}

function layoutIdOf(element: Element): string {
  let id = element.getAttribute(CSP_LAYOUT_ATTRIBUTE);
  if (!id) {
    id = typeof crypto?.randomUUID === "function" ? crypto.randomUUID() : `csp-${Math.random().toString(36).slice(2)}`;
    element.setAttribute(CSP_LAYOUT_ATTRIBUTE, id);
  }
  return id;
}

const scopeOf = (id: string) => `layout-${id}`;

function rewrite(element: Element): void {
  const byOwner = owners.get(element);
  const merged: OwnerRules = {};
  if (byOwner) {
    const order = ["view", "imperative", ...[...byOwner.keys()].filter((o) => o !== "view" && o !== "imperative")];
    for (const owner of order) Object.assign(merged, byOwner.get(owner));
  }
  const declarations = formatCspLayoutDeclarations(merged);
  if (declarations === "") {
    const id = element.getAttribute(CSP_LAYOUT_ATTRIBUTE);
    if (id) removeCspScopeRules(scopeOf(id));
    owners.delete(element);
    return;
  }
  const id = layoutIdOf(element);
  upsertCspScopeRules(scopeOf(id), `[${CSP_LAYOUT_ATTRIBUTE}="${id}"] { ${declarations}; }`);
}

export function setCspLayoutRules(element: Element, rules: CspLayoutRules, owner = "imperative"): void {
  let byOwner = owners.get(element);
  if (!byOwner) owners.set(element, (byOwner = new Map()));
  const ownRules = { ...byOwner.get(owner) };
  for (const [name, value] of Object.entries(rules)) {
    if (isRemoval(value)) delete ownRules[name];
    else ownRules[name] = value;
  }
  if (Object.keys(ownRules).length === 0) byOwner.delete(owner);
  else byOwner.set(owner, ownRules);
  rewrite(element);
}

export function clearCspLayoutRules(element: Element, owner?: string): void {
  if (owner === undefined) owners.delete(element);
  else owners.get(element)?.delete(owner);
  rewrite(element);
}

export function readCspLayoutRulesForElement(element: Element): string | undefined {
  const id = element.getAttribute(CSP_LAYOUT_ATTRIBUTE);
  return id ? readCspScopeRules(scopeOf(id)) : undefined;
}

// Straight into the element's style object: only for geometry that changes every frame.
export function setDirectLayoutStyle(element: HTMLElement, rules: CspLayoutRules): void {
  for (const [name, value] of Object.entries(rules)) {
    if (isRemoval(value)) element.style.removeProperty(cssProperty(name));
    else element.style.setProperty(cssProperty(name), cssValue(name, value));
  }
}
