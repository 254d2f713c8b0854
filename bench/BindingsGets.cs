// 1,000 gets by slot through the .NET binding, five rounds (after one to warm
// the JIT), the fastest printed.
//
// usage: mono BindingsGets.exe NARROW_BOOK WIDE_BOOK
using System;
using System.Diagnostics;
using Phonebk;

static class BindingsGets
{
    static int Main(string[] args)
    {
        foreach (string path in args)
        {
            using (Book book = Book.Open(path))
            {
                double best = double.MaxValue;
                for (int round = 0; round <= 5; round++)
                {
                    var clock = Stopwatch.StartNew();
                    for (int slot = 0; slot < 1000; slot++)
                    {
                        Entry entry = book[slot];
                    }
                    double took = clock.Elapsed.TotalMilliseconds;
                    if (round > 0 && took < best) best = took;
                }
                Console.WriteLine(".NET " + book.Family.ToString().ToLowerInvariant() + " " +
                                  best.ToString("F3", System.Globalization.CultureInfo.InvariantCulture));
            }
        }
        return 0;
    }
}
