// Self-update settings of the front end; the endpoint itself is a shell build setting.
export const APP_UPDATE_OTA_BASELINE_VERSION = "0.1.2";
export const APP_UPDATE_BACKGROUND_CHECK_INTERVAL_MS = 259_200_000;
export const APP_UPDATE_CHECK_TIMEOUT_MS = 30_000;
export const APP_UPDATE_NOTES_LIMIT = 500;
export const APP_UPDATE_SERVER_HOST = "updates.halvenmoor.studio";
