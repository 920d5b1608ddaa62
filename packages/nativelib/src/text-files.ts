// Text files of any size through the fs service a part at a time: no single
// call carries more than a part, and the page reads or builds the text a
// part at a time too.
import { textPieces, utf8Length } from '@ostrel/toolslib';
import { fsService } from './services';

/** Bytes one read asks for. */
export const READ_PART_BYTES = 4 << 20;
/** Bytes of text one write carries at most. */
export const WRITE_PART_BYTES = 8 << 20;

/** The file's text, part after part. */
export async function* readTextParts(path: string, partBytes = READ_PART_BYTES): AsyncGenerator<string> {
  let offset: number | null = 0;
  while (offset !== null) {
    const part: { text: string; next: number | null } = await fsService.readTextPart(path, offset, partBytes);
    offset = part.next;
    yield part.text;
  }
}

/**
 * Writes the pieces' text to `path`, replacing the file only once all of it
 * is written: what fits one part goes in one call, more goes in parts. Fails
 * when a later write of the same file began before this one ended: the file
 * then holds that write's text, never a mix.
 */
export async function writeTextParts(
  path: string,
  pieces: Iterable<string> | AsyncIterable<string>,
  partBytes = WRITE_PART_BYTES,
): Promise<void> {
  let held: string[] = [];
  let heldBytes = 0;
  // The write's own id, once its first part went: later parts name it.
  let write: number | undefined;
  const send = async (more: boolean) => {
    const data = held.join('');
    held = [];
    heldBytes = 0;
    if (write === undefined && !more) {
      await fsService.writeTextFile(path, data);
      return;
    }
    if (write === undefined) {
      const id = await fsService.writeTextFile(path, data, { more: true });
      if (typeof id !== 'number') throw new Error(`The shell did not start a write in parts of ${path}`);
      write = id;
      return;
    }
    await fsService.writeTextFile(path, data, more ? { write, more } : { write });
  };
  for await (const piece of pieces) {
    const size = utf8Length(piece);
    for (const part of size > partBytes ? textPieces(piece, partBytes) : [piece]) {
      const bytes = part === piece ? size : utf8Length(part);
      if (heldBytes + bytes > partBytes && held.length > 0) await send(true);
      held.push(part);
      heldBytes += bytes;
    }
  }
  await send(false);
}
