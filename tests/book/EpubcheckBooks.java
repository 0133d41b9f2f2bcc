// Runs epubcheck over each book named on the command line, in one Java machine: its start
// (the machine, loading the checker and its schemas) is paid once, not once per book. For each book it prints "=== BOOK" before the
// checker's own report and "=== exit STATUS" after it (0: no error and no warning). The
// checker's errors, which it writes to stderr, go to stdout with the rest of the book's report.
public class EpubcheckBooks {
    public static void main(String[] books) {
        System.setErr(System.out);
        for (String book : books) {
            System.out.println("=== " + book);
            System.out.flush();
            int status = new com.adobe.epubcheck.tool.EpubChecker().run(new String[] {"--failonwarnings", book});
            System.out.println("=== exit " + status);
            System.out.flush();
        }
    }
}
