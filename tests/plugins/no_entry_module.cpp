// Exports a plain C function and defines no pex_entry.
extern "C" int not_an_entry() {
  return 0;
}
