// fuzz_note.cpp: the note builder on arbitrary argument lists and PCB/PCBNODE values.
//
// The note writer's module is linked in, so that getnode, parse_args,
// set_date_time and process_args can be driven one by one. Input: one byte
// choosing which variables are set, then NUL-separated texts: PCB, PCBNODE,
// then the arguments. Values the program refuses with exit code 1 (too long for its
// buffers) are left out, since an exit would end the fuzzer.
#include <cstdlib>

#include "logscrib/logscrib.h"
#include "tests/fuzz/fuzz.h"

// Whether getnode would refuse, and if not, the node number text it gives.
static bool node_model(const std::string &pcb, const std::string &pcbnode, bool pcbnode_set,
                       std::string &want)
{
	if (pcb.size() > 84)
		return false;
	size_t at = pcb.find("/NODE:");
	if (at == std::string::npos) {
		if (!pcbnode_set) {
			want = "";
			return true;
		}
		want = pcbnode;
		return pcbnode.size() <= 4;
	}
	const char *s = pcb.c_str() + at + 6;
	while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
		s++;
	bool neg = *s == '-';
	if (*s == '+' || *s == '-')
		s++;
	long v = 0;
	for (; *s >= '0' && *s <= '9' && v <= 9999; s++)
		v = v * 10 + (*s - '0');
	if (neg)
		v = -v;
	if (v > 9999 || v < -999)
		return false;
	want = std::to_string(v);
	return true;
}

static bool is_digits(const char *p, int n)
{
	for (int i = 0; i < n; i++)
		if (p[i] < '0' || p[i] > '9')
			return false;
	return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz::Input in(data, size);
	uint8_t set = in.byte();
	std::string pcb = in.text(), pcbnode = in.text();
	// A text with a NUL cannot be an environment value; it is cut there anyway.
	bool pcb_set = set & 1, pcbnode_set = set & 2;
	if (!pcb_set)
		pcb.clear();
	std::string want;
	if (!node_model(pcb, pcbnode, pcbnode_set, want))
		return 0;
	pcb_set ? setenv("PCB", pcb.c_str(), 1) : unsetenv("PCB");
	pcbnode_set ? setenv("PCBNODE", pcbnode.c_str(), 1) : unsetenv("PCBNODE");
	const char *node = getnode();
	FUZZ_CHECK(strnlen(node, 5) <= 4, "node number text over 4 characters");
	FUZZ_CHECK(want == node, "node number text \"%s\", want \"%s\"", node, want.c_str());

	std::vector<std::string> words = in.texts();
	std::vector<char *> argv;
	static char name[] = "LOGSCRIB";
	argv.push_back(name);
	for (std::string &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	int argc = int(argv.size()) - 1;

	// A fresh run: the flags start at zero.
	note.bflg = note.eflg = note.tflg = 0;
	memset(&note.comment, 0, sizeof note.comment);
	parse_args(argc, argv.data());
	set_date_time();
	process_args(argc, argv.data());

	std::string text;
	bool b = false, e = false, t = false;
	for (const std::string &w : words) {
		b |= w == "/B", e |= w == "/E", t |= w == "/T";
		if (w != "/B" && w != "/E" && w != "/T")
			text += w.substr(0, strnlen(w.c_str(), w.size())) + " ";
	}
	FUZZ_CHECK(note.bflg == b && note.eflg == e && note.tflg == t, "flags %d %d %d", note.bflg, note.eflg,
	           note.tflg);
	text += std::string(64, ' ');

	const char *rec = reinterpret_cast<const char *>(&note.comment);
	FUZZ_CHECK(sizeof note.comment == 64, "record of %zu bytes", sizeof note.comment);
	FUZZ_CHECK(rec[62] == '\r' && rec[63] == '\n', "no CR LF at 62");
	FUZZ_CHECK(memchr(rec, 0, 64) == nullptr, "a NUL inside the record");
	if (t) {
		FUZZ_CHECK(memcmp(rec, "      ", 6) == 0, "text-only entry without its indent");
		FUZZ_CHECK(memcmp(rec + 6, text.data(), 56) == 0, "text-only note differs");
	} else {
		FUZZ_CHECK(is_digits(rec, 2) && rec[2] == '-' && is_digits(rec + 3, 2) && rec[5] == '-' &&
		               is_digits(rec + 6, 2) && rec[8] == ' ',
		           "date field %.9s", rec);
		FUZZ_CHECK(rec[9] == '(' && is_digits(rec + 10, 2) && rec[12] == ':' && is_digits(rec + 13, 2) &&
		               memcmp(rec + 15, ")  ", 3) == 0,
		           "time field %.9s", rec + 9);
		FUZZ_CHECK(memcmp(rec + 18, text.data(), 44) == 0, "note differs");
	}
	return 0;
}
