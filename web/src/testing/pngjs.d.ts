// The part of pngjs the photo tests use (the package ships no types).
declare module "pngjs" {
  interface Image {
    width: number;
    height: number;
    data: Buffer;
  }
  export const PNG: { sync: { read(data: Buffer): Image; write(image: Image): Buffer } };
}
