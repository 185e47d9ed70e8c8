export { isShellRuntime } from "../ipc/runtime";
