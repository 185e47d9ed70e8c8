// Tones as 16-bit mono PCM WAV, for tests that import a recording.
export function toneWav(seconds: number, rate = 16000): Buffer {
  return steppedToneWav([440], seconds, rate);
}

// One tone after another, each `secondsEach` long: where playback starts tells which one is heard.
export function steppedToneWav(frequencies: number[], secondsEach: number, rate = 16000): Buffer {
  const perStep = Math.round(secondsEach * rate);
  const samples = perStep * frequencies.length;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write("RIFF", 0, "ascii");
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write("WAVEfmt ", 8, "ascii");
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36, "ascii");
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) {
    const hz = frequencies[Math.floor(i / perStep)];
    wav.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * hz * i) / rate)), 44 + i * 2);
  }
  return wav;
}
