// The global playback speed menu of the editor's bottom toolbar.
import { WaveformPlaybackRateMenu } from "./WaveformPlaybackRateMenu";

export function WaveformGlobalPlaybackSpeed(props: { disabled?: boolean; rate: number; onRateChange: (rate: number) => void; tierScrollEl?: HTMLElement | null }) {
  return <WaveformPlaybackRateMenu variant="global" disabled={props.disabled} playbackRate={props.rate} onPlaybackRateChange={props.onRateChange} tierScrollEl={props.tierScrollEl} />;
}
