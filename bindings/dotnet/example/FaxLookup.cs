// Says who sent an incoming fax: the individual whose number is the
// caller's, compared by digits only ("0044-20-79460001" is
// "+44 20 7946 0001"). Prints the sender's name, company and groups, or says
// that the number is unknown (exit code 1).
//
// usage: mono FaxLookup.exe BOOK NUMBER
using System;
using System.Linq;
using Phonebk;

static class FaxLookup
{
    static string Digits(string number)
    {
        number = number.Trim();
        if (number.StartsWith("00")) number = "+" + number.Substring(2);
        return new string(number.Where(c => char.IsDigit(c) || c == '+').ToArray());
    }

    static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: FaxLookup BOOK NUMBER");
            return 2;
        }
        try
        {
            using (Book book = Book.Open(args[0]))
            {
                string wanted = Digits(args[1]);
                Individual who = book.OfType<Individual>().FirstOrDefault(e => Digits(e.Number) == wanted);
                if (who == null)
                {
                    Console.WriteLine(args[1] + ": not in the book");
                    return 1;
                }
                string company = who["COMPANY"] == "" ? "no company" : who["COMPANY"];
                string groups = string.Join(", ", who.Groups.Select(g => book[g].Name).ToArray());
                Console.WriteLine(args[1] + ": " + who.Name + " (" + company + "; " +
                                  (groups == "" ? "no group" : groups) + "), slot " + who.Slot);
                return 0;
            }
        }
        catch (PhonebkException failure)
        {
            Console.Error.WriteLine("FaxLookup: " + failure.Message);
            return 3;
        }
    }
}
