// The named export as an ES module sees it.
import { parse, type HeaderRow } from 'native-dsv';

const rows: HeaderRow[] = parse('examples/cities.csv');
const fields: string[][] = parse('examples/cities.csv', { header: false, seperator: ',' });

void [rows, fields];
