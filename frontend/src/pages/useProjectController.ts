// The one controller object the workspace views read. The engine-bridge stack and the model
// unload on file switch join here, after the lifecycle fields, once their controllers exist.
import { projectLifecycleControllerFields, type ProjectLifecycleControllerFields } from "./projectLifecycleFields";
import { useProjectLifecycleWiring } from "./useProjectLifecycleWiring";

export type ProjectControllerApi = ProjectLifecycleControllerFields;

export function useProjectLifecycleController() {
  return useProjectLifecycleWiring();
}

export function useProjectController(): ProjectControllerApi {
  return projectLifecycleControllerFields(useProjectLifecycleController());
}
