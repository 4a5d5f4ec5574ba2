// tiread FILE NAME DATA: reads FILE with libtifiles2, as link software does,
// and checks that it is a TI-83 file holding one program variable named
// NAME whose stored checksum is the one the library computes; then writes
// the variable's data to DATA.  Exits 1 with a message on any mismatch.
#include <tifiles.h>

#include <stdio.h>
#include <string.h>

static int fail(const char *why, const char *file)
{
	fprintf(stderr, "tiread: %s: %s\n", file, why);
	return 1;
}

int main(int argc, char *argv[])
{
	if (argc != 4) {
		fprintf(stderr, "usage: tiread FILE NAME DATA\n");
		return 2;
	}
	const char *file = argv[1];
	tifiles_library_init();
	if (tifiles_file_get_model(file) != CALC_TI83)
		return fail("not a TI-83 file", file);
	FileContent *content = tifiles_content_create_regular(CALC_TI83);
	if (!content || tifiles_file_read_regular(file, content) != 0)
		return fail("the library cannot read it", file);
	if (content->model != CALC_TI83)
		return fail("the content is not for the TI-83", file);
	if (content->num_entries != 1)
		return fail("not exactly one variable", file);
	if (content->checksum != content->stored_checksum) {
		fprintf(stderr, "tiread: stored checksum %04X, computed %04X\n", content->stored_checksum,
		             content->checksum);
		return fail("checksum mismatch", file);
	}
	const VarEntry *var = content->entries[0];
	if (var->type != 0x05)
		return fail("the variable is not a program", file);
	if (strcmp(var->name, argv[2]) != 0) {
		fprintf(stderr, "tiread: name \"%s\", expected \"%s\"\n", var->name, argv[2]);
		return fail("wrong name", file);
	}
	FILE *out = fopen(argv[3], "wb");
	if (!out)
		return fail("cannot create the data file", argv[3]);
	fwrite(var->data, 1, var->size, out);
	if (ferror(out) | fclose(out))
		return fail("cannot write the data file", argv[3]);
	tifiles_content_delete_regular(content);
	tifiles_library_exit();
	return 0;
}
