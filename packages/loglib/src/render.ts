// Turns console arguments into one message text.

function errorText(e: Error): string {
  const heading = `${e.name}: ${e.message}`;
  if (!e.stack) return heading;
  // V8 stacks start with the heading; WebKit stacks hold only the frames.
  return e.stack.startsWith(heading) ? e.stack : `${heading}\n${e.stack}`;
}

// JSON of an error is "{}"; keep what a reader of the log needs.
function errorReplacer(_key: string, value: unknown): unknown {
  if (value instanceof Error) return { name: value.name, message: value.message, stack: value.stack };
  return value;
}

function renderArgument(arg: unknown): string {
  if (arg instanceof Error) return errorText(arg);
  if (typeof arg === 'object') {
    try {
      return JSON.stringify(arg, errorReplacer, 2);
    } catch {
      return String(arg);
    }
  }
  return String(arg);
}

export function renderConsoleArguments(args: readonly unknown[]): string {
  return args.map(renderArgument).join(' ');
}
