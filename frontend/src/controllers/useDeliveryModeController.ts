// Open state of the finalisation wizard and of the delivery dialog it leads to.
import { useCallback, useState } from "react";

export function useDeliveryModeController() {
  const [deliveryModeOpen, setDeliveryModeOpen] = useState(false);
  const openDeliveryMode = useCallback(() => setDeliveryModeOpen(true), []);
  const closeDeliveryMode = useCallback(() => setDeliveryModeOpen(false), []);
  const continueToDeliveryExport = useCallback((openDeliveryExport: () => void) => {
    setDeliveryModeOpen(false);
    openDeliveryExport();
  }, []);
  return { deliveryModeOpen, openDeliveryMode, closeDeliveryMode, continueToDeliveryExport };
}

export function useDeliveryExportDialogController() {
  const [deliveryExportOpen, setDeliveryExportOpen] = useState(false);
  const openDeliveryExport = useCallback(() => setDeliveryExportOpen(true), []);
  const closeDeliveryExport = useCallback(() => setDeliveryExportOpen(false), []);
  return { deliveryExportOpen, openDeliveryExport, closeDeliveryExport };
}
