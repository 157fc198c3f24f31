// logscrib.cpp: placeholder until the note writer lands.
int main() { return 0; }
