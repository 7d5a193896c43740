// Carries the Windows resources for the resource checks; does nothing when run.
int main() {
  return 0;
}
