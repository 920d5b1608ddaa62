// Caller location of a log record, read from a stack trace. Informative only.

const V8_NAMED = /^at (\S+) \((.+):(\d+):(\d+)\)$/;
const V8_ANONYMOUS = /^at (.+):(\d+):(\d+)$/;

/** Location from a stack taken inside the sending function (frame 3 below it). */
export function locationFromStack(stack: string | undefined): string | undefined {
  if (!stack) return undefined;
  const lines = stack.split('\n');
  if (stack.startsWith('Error')) {
    const frame = lines[3]?.trim();
    if (!frame) return undefined;
    const named = V8_NAMED.exec(frame);
    if (named) return `${named[1]}@${named[2]}:${named[3]}:${named[4]}`;
    const anonymous = V8_ANONYMOUS.exec(frame);
    if (anonymous) return `<anonymous>@${anonymous[1]}:${anonymous[2]}:${anonymous[3]}`;
    return undefined;
  }
  // WebKit: "functionName@location", one frame per line.
  const frames = lines
    .map((line) => line.split('@'))
    .filter((parts) => parts[0] !== '' && parts.length > 1 && parts.slice(1).join('@') !== '[native code]');
  const third = frames[2];
  if (!third) return undefined;
  return third.filter((part) => part !== '').join('@');
}
